// The cases of a suite share one process: what one case leaves in the process-wide singletons
// is put back between cases, so that each case starts as in a process of its own.
#pragma once

namespace mervo::test {

// Puts the process-wide state back to its start; called after each case.
void resetProcessStateBetweenCases();

// Registers the reset with GoogleTest; the mains call it before RUN_ALL_TESTS.
void installCaseResets();

}  // namespace mervo::test
