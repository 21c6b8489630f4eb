#include "recursive.h"

#include <iostream>

int main() {
  guard();
  return run(std::cin, std::cout, std::cerr);
}
