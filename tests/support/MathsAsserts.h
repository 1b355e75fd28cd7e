// Tolerant comparisons of vectors and matrices for the maths tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/PL_D3DTypes.h"

namespace vesk_test {

// Compares each component by absolute difference: at the default tolerance 1.00002 against 1
// fails. A failure does not end the test.
inline void ExpectVectorNear(const D3DVECTOR& actual, const D3DVECTOR& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectMatrixNear(const D3DMATRIX& actual, const D3DMATRIX& expected, float tolerance = 1e-5f) {
  // The message carries the indices, since all sixteen checks share one source line.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "row " << i << " col " << j;
}

}  // namespace vesk_test
