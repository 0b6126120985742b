#pragma once
// The program's commands, which run without a display: "orvelle package", "orvelle check", "orvelle list",
// "orvelle verify PACKAGE_DIR [--jobs N] [--report FILE] [--profile plain|orvelle]", "orvelle --help" and
// "orvelle --version".

// The exit status of the command the arguments name, or -1 when they name none (the window then starts as it
// always has, with the arguments left to Qt).
int run_command_line(int argc, char* argv[]);
