/*
 * Hands the command line to runHost and exits with its result.
 */
#include "host/run_host.h"

int main(int argc, char** argv) { return host::runHost(argc, argv); }
