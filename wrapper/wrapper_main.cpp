// wrapper/wrapper_main.cpp - the wrapper program: runs the tasks of the
// slot's job description under the platform runtime.
#include "wrapper/driver.h"

int main(int argc, char** argv) { wrapper_run(argc, argv); }
