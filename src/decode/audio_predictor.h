// The adaptive predictor of the audio filter, one per channel. The filter and its forward
// transform run the same predictor, so coded bytes are predicted - value in both directions.
#pragma once
#include <cstdint>
#include <cstdlib>

struct AudioPredictor {
  uint32_t lastValue = 0;
  int32_t lastStep = 0, s1 = 0, s2 = 0, s3 = 0;
  int32_t w1 = 0, w2 = 0, w3 = 0;
  uint32_t err[7] = {};
  uint32_t n = 0;

  // The predicted value of the next sample.
  uint32_t Predict() {
    s3 = s2;
    s2 = lastStep - s1;
    s1 = lastStep;
    int32_t sum = 8 * int32_t(lastValue) + w1 * s1 + w2 * s2 + w3 * s3;
    return uint32_t(sum >> 3) & 0xFF;
  }

  // Learns from the sample's value and its coded byte; every 32 samples the weight whose
  // change would have erred least moves by one.
  void Update(uint32_t value, uint32_t coded) {
    lastStep = int8_t(uint8_t(value - lastValue));
    lastValue = value;
    int32_t d = int32_t(int8_t(uint8_t(coded))) * 8;
    err[0] += uint32_t(std::abs(d));
    err[1] += uint32_t(std::abs(d - s1));
    err[2] += uint32_t(std::abs(d + s1));
    err[3] += uint32_t(std::abs(d - s2));
    err[4] += uint32_t(std::abs(d + s2));
    err[5] += uint32_t(std::abs(d - s3));
    err[6] += uint32_t(std::abs(d + s3));
    if ((n++ & 31) == 0) {
      uint32_t best = 0;
      for (uint32_t k = 1; k < 7; k++)
        if (err[k] < err[best]) best = k;
      for (uint32_t& e : err) e = 0;
      switch (best) {
        case 1: if (w1 >= -16) w1--; break;
        case 2: if (w1 < 16) w1++; break;
        case 3: if (w2 >= -16) w2--; break;
        case 4: if (w2 < 16) w2++; break;
        case 5: if (w3 >= -16) w3--; break;
        case 6: if (w3 < 16) w3++; break;
        default: break;
      }
    }
  }
};
