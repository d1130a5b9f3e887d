// The start-up benchmark's yardstick: a bare C++ program built with the same
// compiler flags and linking as tarn.
#include <cstdio>

int main() {
  std::puts("hello version 0.0.0");
  return 0;
}
