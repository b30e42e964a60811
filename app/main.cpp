/*
 * Hands the command line to RunArchiver and returns its exit status.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return RunArchiver(argc, argv); }
