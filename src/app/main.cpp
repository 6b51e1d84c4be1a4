#include "app/program.h"

int main(int argc, char** argv) {
    return nimbara::app::runProgram(argc, argv, NIMBARA_VERSION);
}
