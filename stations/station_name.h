// A station's name: one level of the broker's topics, a key of the stores, a column of the rows.
#pragma once

#include <string>

// The machine's host name; "station" where it has none.
std::string DefaultStationName();

// A name is refused when it is empty, longer than 128 bytes, not UTF-8, holds a control character
// or a character that topics reserve ('+' and '#' match topics, '/' separates their levels).
// False with `error` set.
bool CheckStationName(const std::string& name, std::string& error);
