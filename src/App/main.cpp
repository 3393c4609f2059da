/*
 * Program entry: the result of `runKestrune` becomes the exit code.
 */
#include "App/KestruneApp.hpp"

int main(int argc, char* argv[]) {
    return kestrune::runKestrune(argc, argv);
}
