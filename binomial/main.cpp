// SPDX-License-Identifier: MIT
#include "binomial.h"

int main() { return binomial::run(0, 1, 2); }
