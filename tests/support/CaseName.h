#pragma once

#include <string>

namespace tqtest {

// A GoogleTest name for a row of a table of cases (INSTANTIATE_TEST_SUITE_P's name
// generator), made of the row's own text: letters, digits and "_" stay, a blank becomes "_",
// any other byte "_" and its two hex digits ("-5" is "_2D5"); the empty text is "empty".
// GoogleTest refuses two rows of one name, so a table cannot lose a row to another.
std::string caseName(const std::string& text);

}  // namespace tqtest
