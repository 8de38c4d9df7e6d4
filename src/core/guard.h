// The exception firewall of the C interface. Every extern "C" entry opens its body with
// KXV_GUARD_BEGIN and closes it with KXV_GUARD_END(failure value), so that no exception (out of
// memory, a failing thread primitive, anything else) reaches a C host, which would terminate it;
// the export returns its documented failure value instead. A void export uses KXV_GUARD_END().
// The failure value may be an expression (for example a call that logs and returns 0).
// Thread cancellation unwinds through the guard unchanged.
#pragma once

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#define KXV_GUARD_PASS_CANCEL                                                                                \
    catch (const abi::__forced_unwind &) {                                                                   \
        throw;                                                                                               \
    }
#else
#define KXV_GUARD_PASS_CANCEL
#endif

#define KXV_GUARD_BEGIN try {
#define KXV_GUARD_END(...)                                                                                   \
    }                                                                                                        \
    KXV_GUARD_PASS_CANCEL                                                                                    \
    catch (...) {                                                                                            \
        return __VA_ARGS__;                                                                                  \
    }
