// Tab in a file-name prompt: completing the name at the cursor from the names on
// disk.
#pragma once
#include <cstddef>

// How a prompt's text holds its names: the whole text is one name (blanks
// included), or several, split as a shell splits words (quotes and backslash
// escapes, see split_names).
enum class NameWords { one, several };

// Completes the name that ends at *index in text (NUL-terminated, at most
// capacity characters): the names in its directory (the current one when it has
// none) that begin with what is typed of its last part give their longest common
// beginning; one name alone is completed whole, with a '/' after a directory and,
// for several names, the open quote closed and a blank after a file. What is
// added is quoted as the words need it (a blank as "\ " outside quotes). Names
// beginning with '.' are offered only when that part begins with '.'. The text
// after the cursor stays. Returns true and moves *index past what was added when
// the text changed; false, with nothing changed, when no name matches, nothing
// could be added or the result would be longer than capacity. Keyboard thread.
bool complete_name(char* text, std::size_t capacity, int* index, NameWords words);
