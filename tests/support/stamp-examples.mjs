// The first stamp with the sample values (the approver being the field's placeholder text) and
// its stored JSON text, as tests of records, tags and saved files use them.
export const FIRST_STAMP_JSON =
  '{"version":1,"page":1,"x":35,"y":50,"w":460,"values":{"until":"2026-06-30",' +
  '"approver":"Authorized staff member","authorized":"2025-12-17"}}';

export const firstStamp = (values = { until: "2026-06-30", approver: "Authorized staff member", authorized: "2025-12-17" }) =>
  ({ version: 1, page: 1, x: 35, y: 50, w: 460, values });
