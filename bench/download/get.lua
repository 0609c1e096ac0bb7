-- GET of the URL given on the command line.
package.path = os.getenv("BENCH_DIR") .. "/?.lua;" .. package.path
require "report"

function done(summary, latency, requests) report(summary, latency) end
