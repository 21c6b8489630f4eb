#include "recursive.h"

#include <iostream>

int main() {
  guard();
  return recursive::run(std::cin, std::cout, std::cerr);
}
