// Vertex program of particles: world-space vertices, tinted by their own colour.
void main() {
  vec4 p = vec4(inPosition.xyz, 1.0);
  gl_Position = zekMul4(p, 0);
  zekColour0 = inColour0;
  zekColour1 = vec4(0.0);
  zekTex[0] = vec4(inTex0, 0.0, 1.0);
  for (int i = 1; i < 8; i++) zekTex[i] = vec4(0.0);
  vec4 world = zekMul4(p, 4);
  float d = distance(world.xyz, c[8].xyz);
  zekFog = clamp(c[9].y - d * c[9].x, 0.0, 1.0);
}
