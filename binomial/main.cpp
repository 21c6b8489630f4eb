// SPDX-License-Identifier: MIT
#include "binomial.h"

#include <iostream>

int main() { return binomial::run(std::cin, std::cout, std::cerr); }
