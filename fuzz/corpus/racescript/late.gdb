<Ring
{
  PitStopStrategies
  {
    Solo = 3-10,,57n9
  }
}
