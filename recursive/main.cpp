// SPDX-License-Identifier: MIT
#include "recursive.h"

#include <iostream>

int main() { return recursive::run(std::cin, std::cout, std::cerr); }
