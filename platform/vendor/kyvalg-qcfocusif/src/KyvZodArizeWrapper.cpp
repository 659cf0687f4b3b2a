// KyvZodArizeWrapper: the key function of the focus stack's wrapper.
#include "KyvZodArizeWrapper.h"

namespace kyv {

KyvZodArizeWrapper::~KyvZodArizeWrapper() = default;

}  // namespace kyv
