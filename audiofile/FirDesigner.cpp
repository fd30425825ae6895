/*
 * Computes the coefficients of a symmetric FIR filter of even length by the Remez exchange, which
 * evens out the weighted error over the bands asked for. Design splits the given points into
 * bands, Grid samples them densely and divides out the factor that an even length forces, and
 * Remez fits a polynomial in cos 2 pi f to the samples. Design then turns that polynomial into
 * coefficients and multiplies the factor back in. Transform has to run once, after the last
 * AddBand and before Remez, which keeps a reference to the grid and reads it throughout.
 */
#include "audiofile/FirDesigner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxExchanges = 40;

struct Band {
    std::vector<double> f;  // normalised frequencies, ascending
    std::vector<double> d;  // desired amplitudes
    std::vector<double> w;  // weights
};

// A stretch of a band with one grid density. `uStart` is where it begins on the band's 0 to 1
// scale, on which grid points are evenly spaced.
struct Segment {
    double start;
    double end;
    double factor;  // 1 where the grid is fine, 2 where it is coarse
    double uStart = 0;
};

double SignOf(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// Shape-preserving slopes at the points (SLATEC PCHIM).
std::vector<double> MonotoneSlopes(const std::vector<double>& x, const std::vector<double>& f) {
    const size_t n = x.size();
    std::vector<double> d(n, 0.0);
    if (n < 2) return d;
    double h1 = x[1] - x[0];
    double del1 = (f[1] - f[0]) / h1;
    if (n == 2) {
        d[0] = d[1] = del1;
        return d;
    }
    double h2 = x[2] - x[1];
    double del2 = (f[2] - f[1]) / h2;
    double hsum = h1 + h2;
    // Three-point estimate at the end, held to the sign of the first interval and, where the data
    // turns, to three times its slope, so that the cubic does not overshoot.
    d[0] = (h1 + hsum) / hsum * del1 - h1 / hsum * del2;
    if (SignOf(d[0]) * SignOf(del1) <= 0) {
        d[0] = 0;
    } else if (SignOf(del1) * SignOf(del2) < 0 && std::fabs(d[0]) > std::fabs(3 * del1)) {
        d[0] = 3 * del1;
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        // The first pass uses the differences worked out above. After the loop they belong to the
        // last two intervals, which the end slope below relies on.
        if (i > 1) {
            h1 = h2;
            h2 = x[i + 1] - x[i];
            hsum = h1 + h2;
            del1 = del2;
            del2 = (f[i + 1] - f[i]) / h2;
        }
        // A weighted harmonic mean, which leans to the flatter side: equal intervals with slopes 1
        // and 3 give 1.5. At a peak, a dip or a flat interval the slope stays 0.
        if (SignOf(del1) * SignOf(del2) > 0) {
            const double w1 = (hsum + h1) / (3 * hsum);
            const double w2 = (hsum + h2) / (3 * hsum);
            const double dmax = std::max(std::fabs(del1), std::fabs(del2));
            const double dmin = std::min(std::fabs(del1), std::fabs(del2));
            d[i] = dmin / (w1 * (del1 / dmax) + w2 * (del2 / dmax));
        }
    }
    d[n - 1] = -h2 / hsum * del1 + (h2 + hsum) / hsum * del2;
    if (SignOf(d[n - 1]) * SignOf(del2) <= 0) {
        d[n - 1] = 0;
    } else if (SignOf(del1) * SignOf(del2) < 0 && std::fabs(d[n - 1]) > std::fabs(3 * del2)) {
        d[n - 1] = 3 * del2;
    }
    return d;
}

// The band's response at f: constant between equal points, a monotone cubic between others.
double Interpolate(const std::vector<double>& x, const std::vector<double>& v,
                   const std::vector<double>& slopes, double f) {
    // Beyond the outer points the end values hold, so nothing is extrapolated.
    if (x.size() == 1 || f <= x.front()) return v.front();
    if (f >= x.back()) return v.back();
    size_t i = 0;
    while (i + 2 < x.size() && f > x[i + 1]) ++i;
    // Skipping the cubic keeps a flat stretch exactly at its value, free of rounding.
    if (v[i] == v[i + 1]) return v[i];
    const double h = x[i + 1] - x[i];
    const double t = (f - x[i]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * v[i] + (t3 - 2 * t2 + t) * h * slopes[i] +
           (-2 * t3 + 3 * t2) * v[i + 1] + (t3 - t2) * h * slopes[i + 1];
}

struct Grid {
    std::vector<double> f, x, d, w;

    // The band's points between its clipped edges: fine steps near transition edges.
    void AddBand(const Band& band, double delta, double t) {
        // The grid stops short of 0.5, where 2 cos pi f is zero and Transform would divide by it.
        const double top = 0.5 - delta;
        const double first = band.f.front();
        const double last = band.f.back();
        const double s = std::min(std::max(first, 0.0), top);
        const double e = std::min(std::max(last, 0.0), top);
        const double width = last - first;
        double s1 = s;
        double e0 = e;
        // An edge gets a fine zone of width t only when it lies at least t away from 0 or 0.5;
        // otherwise no transition is assumed there. Half the width is the limit, so the two zones
        // cannot overlap. With t = 0.03, a band from 0 to 0.2 is coarse up to 0.17 and fine from
        // there.
        if (t <= first) s1 = first + std::min(width / 2, t);
        if (last <= 0.5 - t) e0 = std::max(first + width / 2, last - t);
        s1 = std::clamp(s1, s, e);
        e0 = std::clamp(e0, s1, e);
        std::vector<Segment> segments;
        for (const Segment& piece : {Segment{s, s1, 1}, Segment{s1, e0, 2}, Segment{e0, e, 1}}) {
            if (piece.end > piece.start) segments.push_back(piece);
        }
        // The band's length with coarse stretches counted at half. For the band 0 to 0.2 above it
        // is 0.17 / 2 + 0.03 = 0.115, and the fine zone starts at u = 0.085 / 0.115, about 0.74.
        double c = 0;
        for (const Segment& piece : segments) c += (piece.end - piece.start) / piece.factor;
        double u = 0;
        for (Segment& piece : segments) {
            piece.uStart = u;
            u += c > 0 ? (piece.end - piece.start) / (piece.factor * c) : 0;
        }
        // toU and toF are inverses, linear within each segment. toU divides by c, so it is called
        // only when c is above 0.
        const auto toU = [&](double freq) {
            freq = std::clamp(freq, s, e);
            for (const Segment& piece : segments) {
                if (freq <= piece.end)
                    return piece.uStart + (freq - piece.start) / (piece.factor * c);
            }
            return 1.0;
        };
        const auto toF = [&](double uu) {
            for (size_t k = segments.size(); k-- > 0;) {
                if (uu >= segments[k].uStart)
                    return std::min(
                        segments[k].start + (uu - segments[k].uStart) * segments[k].factor * c,
                        segments[k].end);
            }
            return s;
        };
        const std::vector<double> dSlopes = MonotoneSlopes(band.f, band.d);
        const std::vector<double> wSlopes = MonotoneSlopes(band.f, band.w);
        // On the u scale this step makes delta / 2 in a fine segment and delta in a coarse one.
        const double step = c > 0 ? delta / (2 * c) : 1;
        // Goes interval by interval, so the given points themselves land on the grid. A band of
        // one point still takes one pass and adds one sample.
        for (size_t p = 0; p + 1 < band.f.size() || p == 0; ++p) {
            const double ua = c > 0 ? toU(band.f[p]) : 0;
            const double ub = c > 0 && p + 1 < band.f.size() ? toU(band.f[p + 1]) : ua;
            const int n = ua == ub ? 1 : int(std::ceil((ub - ua) / step)) + 1;
            // Later intervals start at 1 because their first point was already added as the end of
            // the one before. Intervals clipped to nothing therefore add no duplicates.
            for (int i = p == 0 ? 0 : 1; i < n; ++i) {
                const double freq =
                    n == 1 ? (c > 0 ? toF(ua) : s) : toF(ua + i * (ub - ua) / (n - 1));
                f.push_back(freq);
                d.push_back(Interpolate(band.f, band.d, dSlopes, freq));
                w.push_back(Interpolate(band.f, band.w, wSlopes, freq));
            }
            if (p + 1 >= band.f.size()) break;
        }
    }

    // Fits P = D / (2 cos pi f) with the weight W 2 cos pi f: the factor 2 cos pi f of an
    // even-length symmetric filter is taken out of the approximation.
    void Transform() {
        // Scales `d` and `w` in place, so a second call would apply the factor twice.
        x.resize(f.size());
        for (size_t g = 0; g < f.size(); ++g) {
            const double factor = 2 * std::cos(kPi * f[g]);
            x[g] = std::cos(2 * kPi * f[g]);
            d[g] /= factor;
            w[g] *= factor;
        }
    }
};

class Remez {
public:
    // Starts with r extremals spread evenly over the grid and alternating signs: 11 points and r =
    // 5 give 0, 3, 5, 8, 10. r must not exceed the grid size, or indices would repeat and
    // Approximate would divide by zero.
    Remez(const Grid& grid, int r) : grid_(grid), m_(int(grid.f.size())), r_(r) {
        index_.resize(r_);
        sign_.resize(r_);
        for (int k = 0; k < r_; ++k) {
            index_[k] = int(std::floor(double(k) * (m_ - 1) / std::max(r_ - 1, 1) + 0.5));
            sign_[k] = k % 2 == 0 ? -1 : 1;
        }
        xk_.resize(r_);
        yk_.resize(r_);
        gamma_.resize(r_);
    }

    // Each exchange should raise the deviation. The loop ends when it falls, when no extremal
    // moves, when it is undefined, or after kMaxExchanges. Starting from -1 lets the first round
    // through, as the deviation is made non-negative.
    void Run() {
        double previous = -1;
        for (int exchanges = 0;;) {
            if (!Approximate()) break;
            if (delta_ < previous) break;
            previous = delta_;
            if (!Exchange()) break;
            if (++exchanges >= kMaxExchanges) break;
        }
    }

    // The final approximation in barycentric form.
    double At(double x) const {
        double num = 0;
        double den = 0;
        for (int k = 0; k < r_; ++k) {
            const double diff = x - xk_[k];
            // On a node the quotient would be 0 / 0 in effect, so the stored value is returned.
            if (diff == 0) return yk_[k];
            const double c = gamma_[k] / diff;
            num += c * yk_[k];
            den += c;
        }
        return num / den;
    }

    // Very close to a node the terms of At grow huge and cancel badly, so the node's own value is
    // used.
    double ValueNear(double x) const {
        for (int k = 0; k < r_; ++k) {
            if (std::fabs(x - xk_[k]) < 1e-6) return yk_[k];
        }
        return At(x);
    }

private:
    // The interpolation through the current extremals; false when its deviation is undefined,
    // leaving the previous approximation in place (without one, the deviation is taken as 0).
    bool Approximate() {
        std::vector<double> x(r_), gamma(r_);
        for (int k = 0; k < r_; ++k) x[k] = grid_.x[index_[k]];
        // Multiplies in strides, mixing near and far nodes, so that the running product is less
        // likely to overflow or underflow. With 25 nodes the stride is 3: 0, 3, 6 and so on, then
        // 1, 4, 7. The factor 2 serves the same end and cancels in every later quotient.
        const int stride = r_ / 10 + 1;
        for (int k = 0; k < r_; ++k) {
            double product = 1;
            for (int j0 = 0; j0 < stride; ++j0) {
                for (int j = j0; j < r_; j += stride) {
                    if (j != k) product *= 2 * (x[k] - x[j]);
                }
            }
            gamma[k] = 1 / product;
        }
        // The deviation is chosen so that the sum of gamma * y vanishes. That removes the highest
        // power, so r nodes carry a polynomial of degree r - 2 with an error of equal weighted
        // size at each.
        double num = 0;
        double den = 0;
        for (int k = 0; k < r_; ++k) {
            const int g = index_[k];
            num += gamma[k] * grid_.d[g];
            den += -sign_[k] * gamma[k] / grid_.w[g];
        }
        double delta = 0;
        if (den != 0 && std::isfinite(num / den)) {
            delta = num / den;
        } else if (approximated_) {
            return false;
        }
        // Keeps the deviation non-negative and lets `sign_` tell the true sign of the error, which
        // makes Error positive at the extremals.
        if (delta < 0) {
            delta = -delta;
            for (int& s : sign_) s = -s;
        }
        approximated_ = true;
        delta_ = delta;
        xk_ = x;
        gamma_ = gamma;
        for (int k = 0; k < r_; ++k) {
            const int g = index_[k];
            yk_[k] = grid_.d[g] + sign_[k] * delta / grid_.w[g];
        }
        return true;
    }

    double Error(int g, int sign) const {
        return sign * grid_.w[g] * (At(grid_.x[g]) - grid_.d[g]);
    }

    // Moves while each next point is better; -1 when the first is not.
    int PlainWalk(int from, int limit, int dir, int sign, double& best) const {
        // `best` is both the value to beat and the result: it rises with each point accepted and
        // is untouched when -1 is returned.
        int found = -1;
        for (int g = from; dir > 0 ? g <= limit : g >= limit; g += dir) {
            const double e = Error(g, sign);
            if (!(e > best)) break;
            best = e;
            found = g;
        }
        return found;
    }

    // Passes over points until one is better, then walks on from it.
    int SkipWalk(int from, int limit, int dir, int sign, double& best) const {
        for (int g = from; dir > 0 ? g <= limit : g >= limit; g += dir) {
            const double e = Error(g, sign);
            if (e > best) {
                best = e;
                const int further = PlainWalk(g + dir, limit, dir, sign, best);
                return further >= 0 ? further : g;
            }
        }
        return -1;
    }

    bool Exchange() {
        // The old positions bound the search: an extremal stays below the old place of the next
        // and above both the old and new place of the previous, so `index_` remains ascending.
        const std::vector<int> old = index_;
        bool moved = false;
        double best0 = 0;
        double bestLast = 0;
        for (int k = 0; k < r_; ++k) {
            const int i = index_[k];
            const int s = sign_[k];
            double best = Error(i, s);
            const int upper = k + 1 < r_ ? old[k + 1] - 1 : m_ - 1;
            const int lower = k == 0 ? 0 : std::max(old[k - 1], index_[k - 1]) + 1;
            int found = PlainWalk(i + 1, upper, 1, s, best);
            if (found < 0) found = PlainWalk(i - 1, lower, -1, s, best);
            // The wider search runs only while nothing has moved in this pass. It starts two
            // points away because the direct neighbours have just failed.
            if (found < 0 && !moved) {
                found = SkipWalk(i - 2, lower, -1, s, best);
                if (found < 0) found = SkipWalk(i + 2, upper, 1, s, best);
            }
            if (found >= 0) {
                index_[k] = found;
                moved = true;
            }
            if (k == 0) best0 = best;
            if (k == r_ - 1) bestLast = best;
        }
        // Looks for an extra extremal before the first one, with the opposite sign. Taking it
        // would drop the last, so it must beat that error; the small margin keeps rounding from
        // causing endless swaps.
        const int firstSign = -sign_[0];
        double bestFirst = 1.00001 * bestLast;
        const int g = SkipWalk(0, std::min(old[0], index_[0]) - 1, 1, firstSign, bestFirst);
        const int lastSign = -sign_[r_ - 1];
        // The candidate past the last extremal would replace the first, and must also beat the
        // front candidate if there is one. At most one of the two is taken.
        double bestEnd = 1.00001 * std::max(best0, g >= 0 ? bestFirst : best0);
        const int o =
            SkipWalk(m_ - 1, std::max(old[r_ - 1], index_[r_ - 1]) + 1, -1, lastSign, bestEnd);
        if (o >= 0) {
            // Shifting signs along with indices keeps both the order and the alternation.
            std::copy(index_.begin() + 1, index_.end(), index_.begin());
            std::copy(sign_.begin() + 1, sign_.end(), sign_.begin());
            index_[r_ - 1] = o;
            sign_[r_ - 1] = lastSign;
            return true;
        }
        if (g >= 0) {
            // Copied from the back, since the ranges overlap and a forward copy would overwrite
            // entries not yet moved.
            std::copy_backward(index_.begin(), index_.end() - 1, index_.end());
            std::copy_backward(sign_.begin(), sign_.end() - 1, sign_.end());
            index_[0] = g;
            sign_[0] = firstSign;
            return true;
        }
        return moved;
    }

    const Grid& grid_;
    int m_;
    int r_;
    std::vector<int> index_;
    std::vector<int> sign_;
    bool approximated_ = false;
    double delta_ = 0;
    std::vector<double> xk_, yk_, gamma_;
};

}  // namespace

// A negative frequency separates bands: 0, 3000, -1, 4000, 8000 at 16000 Hz make the bands 0 to
// 0.1875 and 0.25 to 0.5. The amplitude and weight beside a separator are ignored.
void FirDesigner::Design(const double* frequencies, const double* amplitudes, const double* weights,
                         int32_t count, double sampleRate) {
    // Zeroed first, so that each early return leaves `taps` zeros, not an older design.
    coefficients.assign(size_t(std::max(taps, 0)), 0.0);
    const int l = taps / 2;
    if (l < 1 || frequencies == nullptr || amplitudes == nullptr || weights == nullptr ||
        !(sampleRate > 0))
        return;

    std::vector<Band> bands(1);
    for (int32_t i = 0; i < count; ++i) {
        if (frequencies[i] < 0) {
            // Repeated or leading separators open no empty band; a trailing one is removed after
            // the loop.
            if (!bands.back().f.empty()) bands.emplace_back();
            continue;
        }
        bands.back().f.push_back(frequencies[i] / sampleRate);
        bands.back().d.push_back(amplitudes[i]);
        bands.back().w.push_back(weights[i]);
    }
    if (bands.back().f.empty()) bands.pop_back();
    if (bands.empty()) return;

    const int gridSize = std::max(16 * l, 1000);
    double span = 0;
    for (const Band& band : bands) span += band.f.back() - band.f.front();
    const double delta = span / gridSize;
    // About one and a half times the mean spacing of the extremals. With l = 32 the grid size is
    // 1000, and the whole-number quotient 31 gives t = 46.5 delta.
    const double t = 1.5 * (gridSize / l) * delta;
    Grid grid;
    for (const Band& band : bands) grid.AddBand(band, delta, t);
    grid.Transform();

    // The polynomial has l coefficients and the deviation is one more unknown, hence l + 1
    // extremals.
    const int r = std::min(l + 1, int(grid.f.size()));
    Remez remez(grid, r);
    remez.Run();

    // Frequency sampling of the approximation, then the factor 2 cos pi f put back.
    const int n = 2 * l - 1;
    std::vector<double> v(l);
    // The response is even in frequency, so l samples stand for all n = 2l - 1 points around the
    // circle.
    for (int j = 0; j < l; ++j) v[j] = remez.ValueNear(std::cos(2 * kPi * j / n));
    std::vector<double> alpha(l);
    for (int j = 0; j < l; ++j) {
        // An inverse transform of the samples: each one but the first counts twice for its mirror
        // image. `alpha` holds the weights of cos 2 pi j f.
        double sum = v[0];
        for (int k = 1; k < l; ++k) sum += 2 * v[k] * std::cos(2 * kPi * j * k / n);
        alpha[j] = (j == 0 ? 1.0 : 2.0) * sum / n;
    }
    const int centre = l - 1;
    // Each cosine splits into two equal taps around the centre, which gives a symmetric response
    // of odd length.
    std::vector<double> s(size_t(2 * l - 1), 0.0);
    s[centre] = alpha[0];
    for (int i = 1; i < l; ++i) s[centre - i] = s[centre + i] = alpha[i] / 2;
    for (int k = 0; k < taps; ++k) {
        // Adding the response to itself one sample later multiplies its amplitude by 2 cos pi f.
        // For l = 2, s = {a, b, a} becomes {a, a + b, a + b, a}.
        coefficients[k] = (k < 2 * l - 1 ? s[k] : 0.0) + (k >= 1 ? s[k - 1] : 0.0);
    }
    for (int k = 0; k < l; ++k) {
        // Averaging mirrored pairs removes rounding differences, so the symmetry is exact.
        const double mean = (coefficients[k] + coefficients[taps - 1 - k]) / 2;
        coefficients[k] = coefficients[taps - 1 - k] = mean;
    }
}
