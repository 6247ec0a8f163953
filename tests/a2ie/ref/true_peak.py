"""True peak of rendered signals, as a level meter reads it: the largest
magnitude of the signal upsampled four times (scipy's polyphase resampler,
Kaiser-windowed), in dBFS.

true_peak.py FILE [FILE ...]
    FILE holds raw little-endian float64 samples; one dBFS value per file.
"""
import sys

import numpy as np
from scipy.signal import resample_poly

for path in sys.argv[1:]:
    x = np.fromfile(path, dtype="<f8")
    peak = np.max(np.abs(resample_poly(x, 4, 1))) if x.size else 0.0
    print(20 * np.log10(max(peak, 1e-12)))
