/*
 * Hands the command line to cmd::execute and returns its status.
 */
#include "cmd/cmd.hpp"

int main(int argc, char** argv) { return cmd::execute(argc, argv); }
