// SPDX-License-Identifier: MIT
#include "recursive.h"

int main() { return recursive::run(0, 1, 2); }
