/*
 * Hands the arguments and exit status to TollivaneApp::main.
 */
#include "app/TollivaneApp.hpp"

int main(int argc, char** argv) { return app::TollivaneApp::main(argc, argv); }
