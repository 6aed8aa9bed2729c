// A stand-in executable for install tests; built twice with different texts.
#include <cstdio>

int main() {
  std::puts(QUILLAN_FIXTURE_TEXT);
  return 0;
}
