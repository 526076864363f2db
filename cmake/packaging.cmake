# Installing and packaging the program.
