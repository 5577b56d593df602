// How the multi-byte encodings a file may declare build a character from
// bytes: which bytes lead a sequence and which may follow at each place. The
// system converter maps sequences to characters but does not say where a
// sequence it refuses ends; its form does, so that a byte no character can
// start with, or a lead byte cut short, never takes the next character with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct CMultiByteForm;

// An encoding's name as the lists of names here spell it: lower case,
// without hyphens and underscores.
std::string NormalizedEncodingName(std::string_view name);

// The form of the encoding named `encoding` (in any case, with or without
// hyphens and underscores); nothing for an encoding not listed here, among
// them every single-byte and every stateful encoding.
const CMultiByteForm* FindMultiByteForm(std::string_view encoding);

// How many bytes at the start of `bytes` (not empty) belong to one sequence of
// the form: a whole sequence, else the start of one up to the byte that cannot
// follow there or the end of `bytes`; 1 for a byte that leads no sequence.
std::size_t FormSequenceLength(const CMultiByteForm& form, std::string_view bytes);
