/*
 * Turns rows of finished simulation counts into two texts, a CSV table and a standalone SVG chart,
 * without running a policy or writing a file. Both writers pass each row through SeriesOf, which
 * lays the six policies out in one fixed order, so table columns, chart lines and legend entries
 * agree. The chart first finds its scales from all the rows, then draws the grid, the lines with
 * their legend, and last the run's own point on top. Nothing is kept between calls.
 */
#include "replay/CurveOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace replay {

namespace {

// One policy's counts in one row. Name and Colour point at string literals, so copies stay valid
// after the row is gone.
struct Series {
  const char* Name;
  const char* Colour;
  bool Ran;
  uint64_t Faults, WriteBacks;
};

// The policies of a row, in the order of the table and the legend.
std::vector<Series> SeriesOf(const CurveRow& R) {
  // The position is the policy's identity: CurveSvg pairs entry K of every row with entry K of the
  // legend. CurveCsv finds the exchange column by the name manager+EMS, so a new name must be
  // changed there too.
  return {
      {"manager", "#1f77b4", R.Manager.Ran, R.Manager.Faults, R.Manager.WriteBacks},
      {"manager+EMS", "#17becf", R.ManagerEms.Ran, R.ManagerEms.Faults, R.ManagerEms.WriteBacks},
      {"LRU", "#ff7f0e", R.Lru.Ran, R.Lru.Faults, R.Lru.WriteBacks},
      {"FIFO", "#2ca02c", R.Fifo.Ran, R.Fifo.Faults, R.Fifo.WriteBacks},
      {"CLOCK", "#9467bd", R.Clock.Ran, R.Clock.Faults, R.Clock.WriteBacks},
      {"optimal", "#d62728", R.Optimal.Ran, R.Optimal.Faults, R.Optimal.WriteBacks},
  };
}

// Makes text fit for SVG content. Control characters, tabs and newlines among them, are dropped;
// the cast to unsigned keeps UTF-8 bytes, which a signed char would show as negative.
std::string Escaped(const std::string& S) {
  std::string Out;
  for (const char C : S) {
    if (C == '&')
      Out += "&amp;";
    else if (C == '<')
      Out += "&lt;";
    else if (C == '>')
      Out += "&gt;";
    else if (C == '"')
      Out += "&quot;";
    else if (static_cast<unsigned char>(C) >= 0x20)
      Out += C;
  }
  return Out;
}

// Cuts its result at 255 characters, so text of unknown length, such as the title or the point
// list, is joined on outside it. Each argument's type must match its conversion in F.
std::string Format(const char* F, auto... V) {
  char Buf[256];
  std::snprintf(Buf, sizeof Buf, F, V...);
  return Buf;
}

} // namespace

std::string CurveCsv(const std::vector<CurveRow>& Rows) {
  std::string Out = "frames";
  if (!Rows.empty())
    for (const Series& S : SeriesOf(Rows[0])) {
      Out += std::string(",") + S.Name + " faults," + S.Name + " write-backs";
      if (std::string(S.Name) == "manager+EMS") Out += ",manager+EMS exchanges";
    }
  Out += "\n";
  for (const CurveRow& R : Rows) {
    Out += std::to_string(R.Frames);
    for (const Series& S : SeriesOf(R)) {
      // A policy that did not run still writes its commas, so the later columns stay under their
      // headings.
      Out += S.Ran ? "," + std::to_string(S.Faults) + "," + std::to_string(S.WriteBacks) : ",,";
      if (std::string(S.Name) == "manager+EMS")
        Out += S.Ran ? "," + std::to_string(R.ManagerEms.Exchanges) : ",";
    }
    Out += "\n";
  }
  return Out;
}

std::string CurveSvg(const std::vector<CurveRow>& Rows, uint16_t RunFrames, const Paging& Run,
                     const std::string& Title) {
  constexpr double W = 760, H = 440, Left = 70, Right = 150, Top = 40, Bottom = 50;
  const double PlotW = W - Left - Right, PlotH = H - Top - Bottom;
  // Starting at 1 keeps the logarithm at 0 or above when no policy ran or none faulted.
  uint64_t Most = 1;
  for (const CurveRow& R : Rows)
    for (const Series& S : SeriesOf(R))
      if (S.Ran) Most = std::max(Most, S.Faults);
  // Whole powers of ten: 3500 faults give 3.54, so 4 decades and an axis up to 10000. The floor of
  // 1 avoids a division by zero in Y.
  const double Decades = std::max(1.0, std::ceil(std::log10(double(Most))));
  const double X0 = Rows.empty() ? 0 : Rows.front().Frames;
  // A single row would give a range of zero width and a division by zero in X. The first and last
  // rows are taken as the ends, so Rows must rise by frames.
  const double X1 = Rows.empty() ? 1 : std::max<double>(Rows.back().Frames, X0 + 1);
  auto X = [&](double F) { return Left + (F - X0) / (X1 - X0) * PlotW; };
  // SVG's y grows downwards, hence the subtraction. With 4 decades, 100 faults land at 40 + 350 -
  // 2 / 4 * 350 = 215. A count of 0 has no logarithm and is drawn as 1, on the bottom edge.
  auto Y = [&](uint64_t N) {
    return Top + PlotH - std::log10(double(std::max<uint64_t>(N, 1))) / Decades * PlotH;
  };
  std::string Out = Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
                           "height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" "
                           "font-size=\"12\">\n",
                           W, H, W, H);
  Out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  Out += Format("<text x=\"%.0f\" y=\"22\" font-size=\"14\">", Left) + Escaped(Title) + "</text>\n";
  // The axes: frames below, page faults (powers of ten) on the left.
  for (int D = 0; D <= int(Decades); ++D) {
    const double Yd = Top + PlotH - D / Decades * PlotH;
    Out += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", Left,
                  Yd, Left + PlotW, Yd);
    Out += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n", Left - 6, Yd + 4,
                  std::pow(10.0, D));
  }
  // About eight grid lines, at multiples of ten: frames 1 to 256 give 255 / 80 = 3.19, rounded to
  // 3, so a step of 30. A span below 40 rounds to 0 and steps by 1.
  const double Step = std::max(1.0, std::round((X1 - X0) / 8 / 10) * 10);
  for (int K = int(std::ceil(X0 / Step)); K * Step <= X1; ++K) {
    const double F = K * Step;
    Out += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", X(F),
                  Top, X(F), Top + PlotH);
    Out += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>\n", X(F),
                  Top + PlotH + 16, F);
  }
  Out += Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                "stroke=\"#444\"/>\n",
                Left, Top, PlotW, PlotH);
  Out += Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">frames</text>\n",
                Left + PlotW / 2, H - 12);
  Out += Format("<text transform=\"translate(16 %.1f) rotate(-90)\" text-anchor=\"middle\">page "
                "faults (log scale)</text>\n",
                Top + PlotH / 2);
  if (Rows.empty()) return Out + "</svg>\n";
  const std::vector<Series> Legend = SeriesOf(Rows[0]);
  for (size_t K = 0; K < Legend.size(); ++K) {
    std::string Points;
    for (const CurveRow& R : Rows) {
      const Series S = SeriesOf(R)[K];
      // Frame counts the policy could not run on add no point, so its line starts at the first
      // count it can manage.
      if (S.Ran) Points += Format("%.1f,%.1f ", X(R.Frames), Y(S.Faults));
    }
    Out += "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" +
           std::string(Legend[K].Colour) + "\" points=\"" + Points + "\"/>\n";
    const double Ly = Top + 14 + 18 * double(K);
    Out += Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                  "stroke-width=\"3\"/>\n",
                  Left + PlotW + 12, Ly, Left + PlotW + 32, Ly, Legend[K].Colour);
    Out += Format("<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", Left + PlotW + 38, Ly + 4,
                  Legend[K].Name);
  }
  if (Run.Ran && RunFrames >= X0 && RunFrames <= X1) {
    const double Px = X(RunFrames), Py = Y(Run.Faults);
    Out += Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"none\" stroke=\"black\" "
                  "stroke-width=\"2\"/>\n",
                  Px, Py);
    Out +=
        Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">this run: %u frames, %llu "
               "faults</text>\n",
               Px - 8, Py - 10, unsigned(RunFrames), static_cast<unsigned long long>(Run.Faults));
  }
  return Out + "</svg>\n";
}

} // namespace replay
