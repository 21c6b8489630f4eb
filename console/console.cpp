#include "console.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace console {

namespace {

// Reads one number named name. A failed extraction leaves the largest or
// smallest int32 for a number out of range, and 0 for no number at all.
int read_one(std::istream &in, std::ostream &err, std::string_view prog,
             std::string_view name, std::int32_t &v) {
  const std::string at(name);
  if ((in >> std::ws).eof())
    return refuse(err, prog, not_grid, "the input ends before " + at);
  if (!(in >> v)) {
    if (v == std::numeric_limits<std::int32_t>::max())
      return refuse(err, prog, not_grid, at + " is larger than 2147483647");
    if (v == std::numeric_limits<std::int32_t>::min())
      return refuse(err, prog, not_grid, at + " is negative");
    return refuse(err, prog, not_grid, at + " is not a decimal integer");
  }
  if (v < 0)
    return refuse(err, prog, not_grid, at + " is negative");
  return answered;
}

template <typename T>
int write_count(std::ostream &out, std::ostream &err, std::string_view prog,
                T count) {
  errno = 0;
  out << count << '\n' << std::flush;
  if (out)
    return answered;
  std::string message = "write error";
  if (errno != 0)
    message += std::string(": ") + std::strerror(errno);
  return refuse(err, prog, beyond, message);
}

} // namespace

int read(std::istream &in, std::ostream &err, std::string_view prog,
         std::int32_t &m, std::int32_t &n) {
  if (const int s = read_one(in, err, prog, "m", m))
    return s;
  return read_one(in, err, prog, "n", n);
}

int refuse(std::ostream &err, std::string_view prog, status s,
           std::string_view message) {
  err << prog << ": " << message << '\n' << std::flush;
  return s;
}

int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int64_t count) {
  return write_count(out, err, prog, count);
}

int write(std::ostream &out, std::ostream &err, std::string_view prog,
          std::int32_t count) {
  return write_count(out, err, prog, count);
}

} // namespace console
