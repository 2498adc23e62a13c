// SPDX-License-Identifier: GPL-3.0-or-later
// A program that does nothing; its build gives it a version resource for the tests to read.
int main() {
    return 0;
}
