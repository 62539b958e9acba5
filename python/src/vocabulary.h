// The library's vocabulary in Python terms: its lists of names as IntEnums
// and as text for messages.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

namespace quexal::python {

namespace py = pybind11;

// Adds Colour, Lens, Eyes and MaskKind to the module, built from the
// library's lists.
void addEnums(py::module_& module);

// "negative (16), grey (17), ..." for one of the library's lists; the eye
// bands leave out the picture itself.
std::string namesText(int32_t list);

// Whether `value` is one of the list's.
bool inList(int32_t list, int32_t value);

// "200x190" for a mask kind, or "" for an unknown kind.
std::string maskSizeText(int32_t kind);

}  // namespace quexal::python
