// The copy of a source's bytes into the output by splice through a pipe of the thread's
// own, with read and write into a buffer of the thread's own where splice is refused.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

// Copies length source bytes from offset on to the output at its file position, or with
// to_end whatever follows up to the end of the source; fewer than length bytes is an
// error ("the source changed while it was copied"). Empty on success, else the reason; a
// failed write is named by write_words and errno's text.
[[nodiscard]] std::string copy_tail(int in, off_t offset, std::uint64_t length, bool to_end,
                                    int out, const char *write_words = "cannot write the output");
