// SPDX-License-Identifier: MIT
// The exchange that binomial_paths and recursive_paths share with their
// caller: two integers in on stdin, one count line out on stdout, or one
// diagnostic line on stderr and a non-zero exit status.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace console {

// The exit statuses of both programs.
enum status : int {
  answered = 0, // the count line was written
  beyond = 1,   // a grid, but its count or nesting is beyond the program;
                // or the input could not be read or the count line written
  not_grid = 2, // the input is not a grid size
};

// Reads m, then n, by formatted extraction: white space is skipped, then an
// optional sign and decimal digits. Returns answered, or a status after a
// diagnostic: not_grid when the input ends early, or a number is negative,
// exceeds 2147483647 or is not a decimal integer (then the text found is
// quoted); beyond when a read fails.
//
// When in is std::cin, nothing after n is taken from stdin but the one
// character that ends n, and where stdin can seek, not even that: a program
// that reads the same stdin next finds the rest, whether stdin is a pipe, a
// terminal, a socket or a file.
int read(std::istream &in, std::ostream &err, std::string_view prog,
         std::int32_t &m, std::int32_t &n);

// Writes the line "prog: message" to err in a single write, so that lines of
// processes sharing one stderr never mix, and returns s.
int refuse(std::ostream &err, std::string_view prog, status s,
           std::string_view message);

// Writes count in decimal and an end of line, then flushes. Returns
// answered, or beyond after a diagnostic when the line could not be written.
int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int64_t count);
int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int32_t count);

// The line "prog: message" with this system's line end ("\r\n" on Windows, "\n"
// elsewhere), whole.
std::string line(std::string_view prog, std::string_view message);

} // namespace console
