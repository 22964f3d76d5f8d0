-- wrk script: each request polls the payment feed with the next of many session tokens, and
-- counts replies that are not a success envelope.
local tokens = {}
for line in io.lines(os.getenv("PIM_BENCH_TOKENS")) do
  tokens[#tokens + 1] = line
end
local cursor = os.getenv("PIM_BENCH_CURSOR") or "0"
local threads = {}
local counter = 1

function setup(thread)
  thread:set("offset", #threads * 997)
  threads[#threads + 1] = thread
end

function init(args)
  failures = 0
  counter = offset
end

function request()
  counter = counter + 1
  local token = tokens[(counter % #tokens) + 1]
  return wrk.format("GET", "/api/broad?token=" .. token .. "&serviceId=" .. cursor)
end

function response(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":"0"', 1, true) then
    failures = failures + 1
  end
end

function done(summary, latency, requests)
  local failed = 0
  for _, thread in ipairs(threads) do
    failed = failed + thread:get("failures")
  end
  io.write(string.format("failed replies: %d\n", failed))
end
