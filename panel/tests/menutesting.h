// Shared by the menu tests: table rows print as their names (declared in each test's own unnamed
// namespace, where its rows are, so that GoogleTest finds it).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

template <class Row>
requires requires(const Row& r)
{
    r.name;
}
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace
