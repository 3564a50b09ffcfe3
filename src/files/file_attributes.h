// What a file that replaces another takes of it: owner, group, extended attributes, the
// access control list and the permission bits.
#pragma once

#include <string>

#include <sys/types.h>

// Gives the file to the owner and group where the user may (else the group alone, where
// that is allowed), copies the extended attributes of from (libattr's attr_copy_fd, as
// cp does, leaving out security labels, which the system gives a new file itself) and its
// access control list with the permission bits (libacl's perm_copy_fd), then sets the
// bits. Empty on success, else the reason: whose names the file copied from ("the
// source"), mode_words a failed mode.
[[nodiscard]] std::string take_owner_and_mode(int from, int to, uid_t uid, gid_t gid,
                                              unsigned permissions, const std::string &whose,
                                              const char *mode_words);
