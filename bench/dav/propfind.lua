-- PROPFIND with Depth 1 (and no body: all properties) of the URL given.
package.path = os.getenv("BENCH_DIR") .. "/../download/?.lua;" .. package.path
require "report"

wrk.method = "PROPFIND"
wrk.headers["Depth"] = "1"
local auth = os.getenv("DAV_AUTH")
if auth and auth ~= "" then wrk.headers["Authorization"] = auth end

function done(summary, latency, requests) report(summary, latency) end
