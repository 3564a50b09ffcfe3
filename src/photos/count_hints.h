// The hints of a count test that fails.
#pragma once

#include <string>
#include <vector>

// When the counts differ: one line for each kind of counted name that is probably no photo
// of this batch (outputs of an earlier run, hidden names, other endings, no regular files),
// and one for names that end like a photo's but are not counted.
void print_count_hints(const std::string &folder, const std::vector<std::string> &names);
