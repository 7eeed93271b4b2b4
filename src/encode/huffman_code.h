// Huffman code construction for the encoder: code lengths limited to a maximum from symbol
// frequencies, and the canonical codes the decoder's tables assign to those lengths (shorter
// codes first, equal lengths in increasing symbol order, values counted upwards).
#pragma once
#include <cstdint>

// Computes code lengths (0 for symbols of frequency 0) for `count` symbols, none longer than
// maxLength. A single used symbol gets length 1. count <= 512.
void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths);

// Assigns canonical codes for `count` lengths (0..15). codes[i] holds the code of symbol i,
// to be written with lengths[i] bits.
void AssignCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);
