// A new file made whole by the outputs' own mechanism (output_file.cpp), in its own words.
#include "new_file.h"

#include <cerrno>

#include <sys/stat.h>

// check_new_file only looks, so the name can still be taken before place, which then refuses it.
// In new_file the first failure stays in error_, and write and place return it without touching
// the file.
static const file_words new_file_words = {"cannot create it", "cannot create a temporary file",
                                          "cannot write it", "it exists already"};

std::string check_new_file(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return "it exists already";
    // ENOENT also comes when the folder itself is missing, so the folder is looked at next.
    if (errno != ENOENT)
        return system_error("cannot look at it");
    // For a bare name such as "a.html" folder_of gives "./"; stat, unlike lstat above, follows a
    // link to a folder.
    if (stat(folder_of(path).c_str(), &st) != 0)
        return system_error("cannot look at its folder");
    if (!S_ISDIR(st.st_mode))
        return "its folder is not a folder";
    return {};
}

std::string new_file::open(const std::string &path, bool named) {
    path_ = path;
    // Under a umask of 022, 0666 gives 0644.
    return error_ = create_output(path, 0666, file_, new_file_words, named);
}

std::string new_file::write(const char *data, std::size_t size) {
    if (error_.empty() && file_.fd.fd >= 0 &&
        !write_all(file_.fd.fd, reinterpret_cast<const unsigned char *>(data), size))
        error_ = system_error(new_file_words.write);
    return error_;
}

std::string new_file::place() {
    if (!error_.empty() || file_.fd.fd < 0)
        return error_;
    return error_ = place_output(file_, path_, false, new_file_words);
}

std::string write_new_file(const std::string &path, const std::string &bytes, bool named) {
    new_file file;
    if (std::string why = file.open(path, named); !why.empty())
        return why;
    // Returning early destroys file, which closes the descriptor and removes a named temporary.
    if (std::string why = file.write(bytes); !why.empty())
        return why;
    return file.place();
}
