/*
 * Sorts a caught exception by rethrowing it, since an exception_ptr cannot be examined directly.
 */
#include "base/result.h"

#include <typeinfo>

namespace quilo::detail {

std::exception_ptr classifyThrown(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const Exception&) {
    // The same pointer goes back, so the derived type survives for the caller.
    return thrown;
  } catch (const std::exception& e) {
    return std::make_exception_ptr(Exception(std::string("Some error: ") + e.what()));
  } catch (...) {
    return std::make_exception_ptr(Exception("Some error: unknown error"));
  }
}

}  // namespace quilo::detail
