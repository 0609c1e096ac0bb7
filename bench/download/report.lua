-- Shared by the wrk scripts: one machine-readable line per run.
--   RESULT <requests/s> <p99 ms> <non-2xx/3xx> <socket errors>
function report(summary, latency)
  local secs = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.3f %d %d\n",
    summary.requests / secs, latency:percentile(99) / 1000, e.status,
    e.connect + e.read + e.write + e.timeout))
end
