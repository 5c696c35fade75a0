// Program entry.
#include "program/run.h"

int main(int argc, char *argv[])
{
    return kvelto::program::run(argc, argv);
}
