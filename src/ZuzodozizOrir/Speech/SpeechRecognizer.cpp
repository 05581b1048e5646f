/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "ZuzodozizOrir/Speech/SpeechRecognizer.h"

namespace ZuzodozizOrir {

SpeechRecognizer::~SpeechRecognizer() = default;

} // namespace ZuzodozizOrir
