/*
 * Starts the application through run() and returns 0 once run() returns.
 */
#include "lib/run.h"

int main() { orvik_lib::run(); }
