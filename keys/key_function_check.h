#pragma once
// What a key assignment may hold, checked wherever one enters the store
// from outside the key page: the command line and imported profiles.
#include <string>

namespace brumkey {

// Why a function of `type` with these values cannot be stored or sent;
// empty when it can. Whether a macro or a software-action row exists is the
// caller's to check (value only has to be positive for those types).
std::string KeyFunctionProblem(int type, int value, int value2, int value3);

}  // namespace brumkey
