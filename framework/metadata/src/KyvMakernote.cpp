// KyvMakernote: list texts and the float text of the tags.
#include "KyvMakernote.h"

#include <sstream>

namespace kyv {

std::string KyvMakernote::floatText(float value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

int KyvMakernote::setValueList(const std::vector<float>& values) {
    std::string text;
    for (float value : values) {
        text += floatText(value);
        text += "; ";
    }
    return setString(text);
}

}  // namespace kyv
