// The exchange that binomial_paths and recursive_paths share with their
// caller: two integers in on stdin, one count line out on stdout, or one
// diagnostic line on stderr and a non-zero exit status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace console {

// The exit statuses of both programs.
enum status : int {
  answered = 0, // the count line was written
  beyond = 1,   // a grid, but its count or nesting is beyond the program,
                // or the count line could not be written
  not_grid = 2, // the input is not a grid size
};

// Reads m, then n, by formatted extraction: white space is skipped, then an
// optional sign and decimal digits. Nothing after n is consumed. Returns
// answered, or not_grid after a diagnostic when the input ends early, a
// number is not a decimal integer, is negative, or exceeds 2147483647.
int read(std::istream &in, std::ostream &err, std::string_view prog,
         std::int32_t &m, std::int32_t &n);

// Writes the line "prog: message" to err and returns s.
int refuse(std::ostream &err, std::string_view prog, status s,
           std::string_view message);

// Writes count in decimal and an end of line, then flushes. Returns
// answered, or beyond after a diagnostic when the line could not be written.
int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int64_t count);
int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int32_t count);

} // namespace console
