/*
 * Runs the DSP benches, prints to standard output and exits with their code.
 */
#include "DspBench.h"

#include <iostream>

int main()
{
    return ondrel::dspbench::runDspBench(std::cout);
}
