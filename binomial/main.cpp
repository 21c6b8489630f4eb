#include "binomial.h"

#include <iostream>

int main() { return run(std::cin, std::cout, std::cerr); }
